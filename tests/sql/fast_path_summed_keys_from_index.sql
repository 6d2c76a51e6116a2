-- Counted groups of a join whose counted table gives only its join key: that table's keys are
-- read from an index's entries, its records never. A code twice among the guests counts its
-- stays twice; a null code, or one no guest has, counts none. An index that cuts a long key is
-- found out on its way, and the counts start again from the records.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (code varchar(300), country varchar(10), phone varchar(10));
insert into guests select 'G' || (a.d * 10 + b.d), 'C' || (b.d - b.d / 4 * 4), '555' from digits a, digits b;
insert into guests values ('G7', 'C9', 'twice'), (null, 'C1', 'no code'), ('X1', 'C8', 'no stays');
create table stays (id integer, guest varchar(300), total integer);
insert into stays select a.d * 100 + b.d * 10 + c.d, 'G' || (b.d * 10 + c.d * c.d), a.d from digits a, digits b, digits c;
insert into stays values (1000, 'G999', 5), (1001, null, 7), (1002, 'G7', 1);
create index byguest on stays (guest);
create table longstays (guest varchar(300), total integer);
insert into longstays select guest, total from stays;
insert into longstays values ('G1' || '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789', 1);
insert into guests values ('G1' || '0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123456789', 'C7', 'long');
create index bylongguest on longstays (guest);
-- By country; with a HAVING over the count; and the same over the table whose index cuts a key.
select country as v, count(*) as n from stays inner join guests on stays.guest = guests.code group by country
union all
select 'H' || country as v, count(*) as n from stays inner join guests on guests.code = stays.guest group by country having count(*) > 100
union all
select 'L' || country as v, count(*) as n from longstays inner join guests on longstays.guest = guests.code group by country;
