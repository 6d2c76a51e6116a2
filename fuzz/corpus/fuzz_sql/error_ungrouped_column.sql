
create table t (a integer, b integer);
select a, count(*) from t group by b
