

create table t (a integer);
insert into t values (1), (2);
select * from t;
insert into t values (3)
