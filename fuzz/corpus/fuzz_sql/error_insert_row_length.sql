
create table Rates (room integer, price integer);
insert into Rates (room, price) values (1, 80), (2)
