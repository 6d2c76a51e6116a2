-- EXISTS and NOT EXISTS tied by wide texts over a whole table's rows: the inner texts read
-- once and ordered by the collation, or a search for each row, change the same rows. Texts
-- differing only in case, Greek letters, a letter with its accent apart and together, nulls.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (id integer, code widestring(10), card widestring(20), primary key (id));
insert into guests select a.d * 10 + b.d, 'G' || cast(a.d * 10 + b.d as varchar(10)), 'card' from digits a, digits b where a.d < 3;
update guests set code = null where id = 5;
update guests set code = 'g7' where id = 7;
update guests set code = 'Αντω' where id = 11;
update guests set code = 'αντω' where id = 12;
update guests set code = 'café' where id = 13;
update guests set code = 'café' where id = 14;
update guests set code = 'Ω' where id = 15;
create table stays (id integer, code widestring(10), out widestring(5), primary key (id));
insert into stays values (1, 'G1', 'True'), (2, 'G2', 'True'), (3, 'G2', 'False'), (4, null, 'True'),
  (5, 'G7', 'True'), (6, 'Αντω', 'True'), (7, 'café', 'True'), (8, 'Ω', 'False'), (9, 'G20', 'True'),
  (10, 'G21', 'True'), (11, 'G21', 'True'), (12, 'G3', 'True'), (13, 'G4', 'True'), (14, 'G29', 'True');
update guests set card = null where exists (select code from stays where stays.code = guests.code and stays.out = 'True')
  and not exists (select code from stays where stays.code = guests.code and stays.out <> 'True');
update guests set card = 'open' where exists (select * from stays s where s.code = guests.code and s.out = 'False');
select id, code, card from guests order by id
