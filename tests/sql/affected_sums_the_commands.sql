-- A script whose last command is no query prints the rows all its commands affected; a query
-- before the end runs without being printed.
create table t (a integer);
insert into t values (1), (2);
select * from t;
insert into t values (3)
