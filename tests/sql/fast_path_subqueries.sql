-- Subqueries run again for each outer row, each searching its table by an index with the
-- outer row's key.
create table rooms (num integer, kind varchar(10), primary key (num));
insert into rooms values (101, 'single'), (102, 'double'), (103, 'twin'), (104, 'suite'), (105, 'attic');
create table stays (id integer, room integer, nights integer, primary key (id));
create index stays_room on stays (room);
insert into stays values (1, 101, 3), (2, 102, 1), (3, 101, 7), (4, 104, 2), (5, 101, null),
  (6, 105, 4), (7, 102, 2), (8, 109, 5);
select num, kind, (select sum(nights) from stays where stays.room = rooms.num) as nights,
  (select max(id) from stays where room = rooms.num and nights > 1) as last_long_stay
from rooms where exists (select id from stays where stays.room = rooms.num) order by num
