
create table t (a integer);
select a from t x y
