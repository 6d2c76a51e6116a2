-- Inserts past every key of a table's indexes, one statement each.
create table visits (id integer, guest varchar(10), primary key (id));
create index byguest on visits (guest);
insert into visits values (1, 'a');
insert into visits values (2, 'b');
insert into visits values (3, 'c');
insert into visits values (4, 'd');
insert into visits values (5, 'e');
insert into visits values (7, 'f');
delete from visits where id = 3;
insert into visits values (9, 'g');
select id, guest from visits order by id
