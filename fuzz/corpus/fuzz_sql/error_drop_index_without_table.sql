
create table t (a integer, index ix (a));
drop index ix
