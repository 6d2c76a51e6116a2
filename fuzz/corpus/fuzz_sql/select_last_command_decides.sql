

create table t (a integer);
insert into t values (5), (7);
insert into t values (6);
/* the result */
(select a from t) order by a desc;
