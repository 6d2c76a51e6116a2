
create table Guests (id integer, name varchar(20));
insert into Guests values (1, 'bea'), (2, 'Al'), (3, 'cy');
create unique index ByName on Guests (name nocase desc);
drop index Guests.ByName;
create index ByName on Guests (name);
truncate table Guests;
insert into Guests values (4, 'Di');
select id, name from Guests
