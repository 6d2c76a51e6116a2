-- A chain of equalities answered by a search of its values.
create table stays (room integer, name varchar(20));
insert into stays values (1, 'Aspen'), (2, 'Birch'), (3, 'Cedar'), (40, 'Daphne'), (null, 'Elm'), (2, 'Fir');
select name from stays where room = 1 or 3 = room or room = 40 or room = 7 or room = 2 order by name
