-- More groups than are gathered in memory, of longer texts than the memory a sort keeps its
-- records in holds: the copy grouped is sorted in runs written out, which are merged.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table lines (k integer, line varchar(240));
insert into lines select d, 'line ' || d || ' of a note of some length, made long enough that ten thousand notes of four such lines fill more than the memory a sort keeps its records in, so that the sort writes them out in runs and merges the runs.' from digits;
create table notes (id integer, note varchar(1000));
insert into notes select a.d * 1000 + b.d * 100 + c.d * 10 + e.d, l1.line || l2.line || l3.line || l4.line || (a.d * 1000 + b.d * 100 + c.d * 10 + e.d)
  from digits a, digits b, digits c, digits e, lines l1, lines l2, lines l3, lines l4 where l1.k = a.d and l2.k = b.d and l3.k = c.d and l4.k = e.d;
insert into notes select id + 10000, note || ' again' from notes where id < 600;
select count(*) as notes, min(id) as first_id, max(id) as last_id from (select note, count(*) as n, max(id) as id from notes group by note having count(*) = 1) x
