-- DROP INDEX needs the table: table.index.
create table t (a integer, index ix (a));
drop index ix
