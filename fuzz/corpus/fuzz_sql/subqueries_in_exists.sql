
create table rooms (id integer, storey integer);
create table visits (room integer, nights integer);
insert into rooms (id, storey) values (1, 2), (2, 1), (3, 2), (4, 1), (5, 3);
insert into visits (room, nights) values (1, 3), (1, 1), (3, 2), (9, 4);
select id from rooms r where id in (select room from visits)
  or not exists (select * from visits v where v.room = r.id + 1)
