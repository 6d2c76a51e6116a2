-- ADD refuses a column the table has, under ALTER TABLE's own code.
create table t (a integer, b varchar(10));
alter table t add (b varchar(10))
