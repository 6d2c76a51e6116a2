-- A query must use up its command.
create table t (a integer);
select a from t x y
