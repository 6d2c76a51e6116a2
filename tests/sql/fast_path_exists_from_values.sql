-- EXISTS and NOT EXISTS tied to the outer row by one column's equality, over a whole table's
-- rows: answered from the inner column's values read once or by a search for each row, the
-- same rows change. Null codes on both sides, codes differing only in case, repeated codes,
-- an empty inner table, a tie through an expression or on two columns, and the changed table
-- read by its own subquery.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (id integer, code varchar(10), card varchar(20), primary key (id));
insert into guests select a.d * 10 + b.d, 'G' || cast(a.d * 10 + b.d as varchar(10)), 'card' from digits a, digits b where a.d < 4;
update guests set code = null where id in (5, 6);
update guests set code = 'g7' where id = 7;
create table stays (id integer, code varchar(10), out varchar(5), cancelled varchar(5), primary key (id));
create index stays_code on stays (code);
insert into stays values (1, 'G1', 'True', 'False'), (2, 'G2', 'True', 'False'), (3, 'G2', 'False', 'False'),
  (4, 'G3', 'True', null), (5, 'G3', 'False', 'True'), (6, 'G4', null, 'False'), (7, 'G4', 'True', 'False'),
  (8, null, 'True', 'False'), (9, null, 'False', 'False'), (10, 'G7', 'True', 'False'), (11, 'G8', 'True', 'False'),
  (12, 'G8', 'True', 'True'), (13, 'G9', 'False', null), (14, 'G10', 'True', 'False'), (15, 'G10', 'True', 'False'),
  (16, 'G11', 'TRUE', 'False'), (17, 'G12', 'True', 'False'), (18, 'G13', 'True', 'False'), (19, 'G20', 'True', 'False'),
  (20, 'G21', null, null), (21, 'G22', 'True', 'False'), (22, 'G30', 'True', 'False'), (23, 'G31', 'True', 'False');
create table none (id integer, code varchar(10));
-- The guests who have left and have no stay open lose their card.
update guests set card = null where exists (select code from stays where stays.code = guests.code and stays.out = 'True')
  and not exists (select code from stays where stays.code = guests.code and (stays.cancelled is null or stays.cancelled <> 'True')
  and (stays.out is null or stays.out <> 'True'));
-- No inner rows: NOT EXISTS holds for every row, EXISTS for none.
update guests set card = card || '+' where not exists (select * from none where none.code = guests.code) and id > 33;
update guests set card = 'none' where exists (select * from none where none.code = guests.code);
-- Ties through an expression and on two columns.
update guests set card = 'upper' where exists (select * from stays s where s.code = upper(guests.code) and s.out = 'True') and id < 10;
update guests set card = 'pair' where exists (select * from stays s where s.code = guests.code and s.id = guests.id);
-- The changed table in its own subquery: the WHERE reads the rows as they were.
update guests set card = code where id in (30, 31, 32);
update guests g set code = 'Z' || g.code where exists (select * from guests g2 where g2.card = g.code);
select id, code, card from guests order by id
