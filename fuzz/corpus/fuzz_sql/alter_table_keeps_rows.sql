
create table Rooms (no integer primary key, floor byte not null, kind varchar(10) default 'single',
  rate currency, index ByFloor (floor));
insert into Rooms (no, floor, kind, rate) values (101, 1, 'double', 80), (102, 1, null, 60),
  (201, 2, 'suite', 150.5);
insert into Rooms (no, floor) values (202, 2);
alter table Rooms add (view boolean default false, note varchar(20));
alter table Rooms modify (kind varchar(30) default 'single', note varchar(40));
alter table Rooms drop column note;
alter table Rooms rename column rate to price;
rename table Rooms to Units;
select * from Units order by no
