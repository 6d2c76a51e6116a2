-- An error after texts and comments that hold ";" and line breaks names its own line and column;
-- the commands before it keep their effect.
create table t (a integer, b varchar(10));
insert into t values (1, 'x;
y'); /* ;
; */ insert into t values (2, 'z');
  create view v;
insert into t values (3, 'w');
