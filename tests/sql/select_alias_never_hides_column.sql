-- A select-list alias stands for its column in WHERE only where the table has no column of
-- that name: STOREY below is the table's own column, NUM the alias of ID.
create table rooms (id integer, storey integer, name varchar(20));
insert into rooms values (1, 2, 'Cedar');
insert into rooms values (2, 1, 'Aspen');
insert into rooms values (3, 2, 'Birch');
insert into rooms values (4, 1, 'Aspen');
insert into rooms values (5, 3, 'Elm');
select id as storey, id as num, name from rooms where storey = 2 and num > 1
