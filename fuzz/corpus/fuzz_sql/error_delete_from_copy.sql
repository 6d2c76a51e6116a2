
create table Rooms (id integer);
insert into Rooms values (1), (2);
delete from (select * from Rooms) r where id = 1
