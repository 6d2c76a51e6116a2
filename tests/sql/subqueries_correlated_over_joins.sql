-- Correlated subqueries whose inner columns bind to the outer query, over a join and under a
-- select list that leaves columns out: every column keeps its place in the result.
create table rooms (id integer, storey integer, name varchar(10));
create table visits (room integer, nights integer, guest varchar(10));
create table guests (name varchar(10), vip boolean);
insert into rooms values (1, 2, 'Aspen'), (2, 1, 'Birch'), (3, 2, 'Cedar'), (4, 1, 'Dogwood');
insert into visits values (1, 3, 'Ann'), (1, 1, 'Bob'), (3, 2, 'Cy'), (4, 5, 'Dee');
insert into guests values ('Ann', true), ('Bob', false), ('Cy', true), ('Dee', false);
select r.name, v.guest, v.nights,
  (select count(*) from visits w where w.room = r.id) as visits_of_room,
  (select max(nights) from visits w where w.room = v.room and w.nights < v.nights) as shorter
from rooms r join visits v on v.room = r.id
where exists (select * from guests g where g.name = v.guest and g.vip = true)
   or v.nights in (select nights from visits w where w.room = r.id and w.nights > r.storey)
order by r.name, v.guest
