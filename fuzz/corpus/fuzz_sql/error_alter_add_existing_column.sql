
create table t (a integer, b varchar(10));
alter table t add (b varchar(10))
