
create table t (a integer);
insert into t (a) values (1), (2);
select a from t where a = (select a from t)
