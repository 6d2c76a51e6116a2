-- CORRESPONDING BY needs at least one column name.
create table a (id integer);
select id from a union corresponding by () select id from a;
