-- An expression may read group columns only, outside aggregates.
create table t (a integer, b integer);
select a + 1 as x, count(*) as n from t group by b
