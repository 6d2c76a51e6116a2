-- Two EXISTS of one WHERE over the same table, their values read once in one read of the table
-- or each in a read of its own, change the same rows: guests whose stays are all checked out
-- or cancelled, with one checked out. The first guest has a stay checked out, so both queries
-- run at the first row and are known before the values are read; a null code, a guest without
-- stays, nulls in the states.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (id integer, code widestring(10), card widestring(20), primary key (id));
insert into guests select a.d * 10 + b.d, 'G' || cast(a.d * 10 + b.d as varchar(10)), 'card' from digits a, digits b where a.d < 4;
update guests set code = null where id = 9;
create table stays (id integer, code widestring(10), cancelled widestring(5), out widestring(5), primary key (id));
insert into stays values (1, 'G0', null, 'True'), (2, 'G1', 'False', 'True'), (3, 'G1', 'False', 'False'),
  (4, 'G2', 'True', 'False'), (5, 'G3', null, null), (6, 'G5', 'False', 'True'), (7, 'G5', 'True', 'False'),
  (8, null, null, 'True'), (9, 'G12', 'False', 'True'), (10, 'G30', 'False', 'True'), (11, 'G30', null, 'False'),
  (12, 'G31', 'True', 'True'), (13, 'G9', 'False', 'True'), (14, 'g12', 'False', 'True');
update guests set card = null where exists (select code from stays where stays.code = guests.code and stays.out = 'True')
  and not exists (select code from stays where stays.code = guests.code and (stays.cancelled is null or stays.cancelled <> 'True')
  and (stays.out is null or stays.out <> 'True'));
select id, code, card from guests where card is null order by id
