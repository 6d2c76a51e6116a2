-- A parenthesised subquery in a condition is a primary: operators may follow it and it may
-- stand inside a larger expression on either side of a comparison.
create table rooms (id integer, storey integer, name varchar(10));
create table visits (room integer, nights integer);
insert into rooms values (1, 2, 'a'), (2, 1, 'b'), (3, 2, 'c'), (4, 1, 'd'), (5, 3, 'e');
insert into visits values (1, 3), (1, 1), (3, 2), (5, 4);
select id from rooms where id > (select max(room) from visits) - 2 and
  id * 2 >= (select min(nights) from visits) * 2 + 4 and
  (select count(*) from visits) / 2 - storey <= 1 and
  name || 'x' <> (select max(name) from rooms) || 'x' order by id
