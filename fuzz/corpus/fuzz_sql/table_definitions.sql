
create table Guests (id autoinc(integer, increment 1), name varchar(50) not null default 'x',
  city varchar(30), primary key (id), index ByCity (city nocase));
insert into Guests (name, city) values ('Ann', 'Oslo'), ('Bo', 'Rome');
create unique index ByName on Guests (name desc);
alter table Guests add (if not exists city varchar(30), phone varchar(20));
alter table Guests modify (phone varchar(40) default '-');
alter table Guests rename column phone to tel;
alter table Guests drop column tel;
rename table Guests to People;
drop index People.ByName;
truncate table People;
insert into People (name) values ('Cy');
create table if not exists People (id integer);
drop table People;
drop table if exists People
