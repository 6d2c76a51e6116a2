-- An UPDATE whose SET values some rows hold already: those rows stay as they are, and a row
-- that differs in one column only takes all its new values.
create table rooms_day (id integer, type1 integer, type2 integer, guests largeint, note varchar(10), primary key (id));
insert into rooms_day values (1, 0, 0, null, 'kept');
insert into rooms_day values (2, 0, 4, null, 'one');
insert into rooms_day values (3, 0, 0, 7, 'other');
insert into rooms_day values (4, null, 0, null, 'null');
insert into rooms_day values (5, 5, 6, 8, 'outside');
update rooms_day set type1 = 0, type2 = 0, guests = null where id <= 4;
update rooms_day set type1 = 0, type2 = 0, guests = null where id <= 4;
select id, type1, type2, guests, note from rooms_day order by id
