-- A result that is not live, over one table's columns in the order of its index, copies the
-- rows as they are read: the first ones at its open, the rest as the reader comes to them.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
select a.d * 100 + b.d * 10 + c.d as id, 'Room ' || (c.d * 100 + b.d * 10 + a.d) as name into memory rooms from digits a, digits b, digits c;
create index byname on memory rooms (name);
select id, name from memory rooms order by name desc
