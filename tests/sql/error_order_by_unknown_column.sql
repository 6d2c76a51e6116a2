create table rooms (id integer, storey integer, name varchar(20));
insert into rooms values (1, 2, 'Cedar');
insert into rooms values (2, 1, 'Aspen');
insert into rooms values (3, 2, 'Birch');
insert into rooms values (4, 1, 'Aspen');
insert into rooms values (5, 3, 'Elm');
select id from rooms order by nothing
