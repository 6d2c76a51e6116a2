
create table rooms (id integer, storey integer);
create table visits (room integer, nights integer);
insert into rooms (id, storey) values (1, 2), (2, 1), (3, 2), (4, 1), (5, 3);
insert into visits (room, nights) values (1, 3), (1, 1), (3, 2), (9, 4);
select id, (select sum(nights) from visits v where v.room = r.id) as nights,
  (select max(room) from visits) as highest from rooms r where storey = 2
