-- SELECT ... INTO MEMORY makes a table in the in-memory database holding the query's rows.
create table rooms (id integer, storey integer, name varchar(20));
insert into rooms values (1, 2, 'Cedar');
insert into rooms values (2, 1, 'Aspen');
insert into rooms values (3, 2, 'Birch');
insert into rooms values (4, 1, 'Aspen');
insert into rooms values (5, 3, 'Elm');
select * into memory copy1 from rooms where storey = 1;
select name, id from memory copy1 order by id desc
