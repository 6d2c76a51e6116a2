-- Comments and texts that hold ";" or run over several lines between and inside commands: each
-- command is read from where the one before ended, and the last command decides the output.
create table notes (id integer, body varchar(40));
insert into notes values (1, 'a;b'); /* a comment; over
two lines; insert into notes values (9, 'not run'); */ insert into notes values (2, 'c
;d');;
  ;
-- select * from notes; is a comment
insert into notes values (3, "x;y");
select id, body from notes /* ; */ order by id desc; -- the last command; a query
