
create table Keys (id integer, primary key (id));
insert into Keys values (1), (2), (12);
update Keys set id = id + 10
