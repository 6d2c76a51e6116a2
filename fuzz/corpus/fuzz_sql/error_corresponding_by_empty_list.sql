
create table a (id integer);
select id from a union corresponding by () select id from a;
