-- A select item's name is one of the source's columns before it is an alias of an earlier
-- item: N below is the table's own column, though the first item shows ID under that name;
-- so in WHERE too.
create table t (id integer, n integer, name varchar(10));
insert into t values (1, 5, 'a');
insert into t values (2, 7, 'b');
insert into t values (3, 2, 'c');
select id as n, n as m, name as nm from t where n > 4 order by id
