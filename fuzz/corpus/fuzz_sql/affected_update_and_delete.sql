

create table t (a integer, b varchar(5));
insert into t values (1, 'x'), (2, 'y'), (3, 'z');
start transaction;
delete from t;
rollback;
update t set b = 'w' where a >= 2;
delete from t where a = 1
