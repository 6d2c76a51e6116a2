-- A view stepped through row by row under a range of an index, in that index's order both
-- ways: each step searches with the conditions the search before it made.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table rooms (id integer, storey integer, beds integer, note varchar(10), primary key (id));
create index bystorey on rooms (storey);
insert into rooms select a.d * 10 + b.d + 1, b.d * 10 + a.d, b.d - a.d, 'r' || a.d from digits a, digits b;
update rooms set storey = null where id in (5, 50);
select id, storey, beds, note from rooms where storey >= 20 and storey <= 61 and beds <> 2 order by storey desc
