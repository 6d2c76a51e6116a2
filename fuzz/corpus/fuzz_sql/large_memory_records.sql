
create table Guests (id integer, name varchar(20), nights integer, primary key (id));
create table Archive (code integer, label varchar(1803030));
insert into Guests values (1, 'Ann', 1), (2, 'Bob', 2), (3, 'Cy', 3);
insert into Guests (name, id) values ('Dee', 4), ('Eve', 5);
insert into Guests values (6);
update Guests set nights = nights + 10 where id > 2;

update Guests set id = id + 10 where id > 0 order by id;
insert into Archive select id, name from Guests where nights > 10;
insert into Archive (label, code) (select name, id * 100 from Guests where id = 11);
update Guests set (name, nights) = (select label || '!', code from Archivÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿÿe
  where Archive.code = Guests.id) where id < 15;
del=te from Guests where name is null;
select * from Guests order by id
