-- Correlated subqueries in a query whose select list leaves out the columns they read.
create table rooms (id integer, storey integer, name varchar(10), rate integer);
create table visits (room integer, nights integer);
insert into rooms values (1, 2, 'Aspen', 50), (2, 1, 'Birch', 60), (3, 2, 'Cedar', 70),
  (4, 1, 'Dogwood', 80);
insert into visits values (1, 3), (1, 1), (3, 2), (4, 5);
select name, (select sum(nights) from visits v where v.room = r.id) * rate as earned
from rooms r
where exists (select * from visits v where v.room = r.id and v.nights > r.storey)
  and r.id in (select room from visits v where v.nights >= r.storey)
  and (select count(*) from visits v where v.room = r.id) >= 1
order by rate desc
