
create table t (a integer, b integer);
select a + 1 as x, count(*) as n from t group by b
