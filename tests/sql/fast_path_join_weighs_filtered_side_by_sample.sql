-- Joins of a wide table, under a filter that no index range serves, with a table whose unique
-- index finds each key's partner: how many rows the filter keeps is weighed from a sample of the
-- wide table's records where it leaves no doubt (most kept: read as stored; none kept: the kept
-- rows indexed), and counted where about as many are kept as the plan turns on.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table widestays (id integer, guest integer, room integer, total float, paid float, flag varchar(5), note varchar(4000));
create index byguest on widestays (guest);
create table known (code integer, name varchar(20), grade integer);
create unique index byknowncode on known (code);
insert into widestays select a.d * 100 + b.d * 10 + c.d, 1200 - (a.d * 100 + b.d * 10 + c.d) - ((1200 - (a.d * 100 + b.d * 10 + c.d)) / 397) * 397, c.d - (c.d / 7) * 7, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 19) * 19) * 10, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 23) * 23) * 10, 'no', 'stay' from digits a, digits b, digits c;
insert into widestays select id + 1000, guest, room, total, paid, 'yes', 'stay again' from widestays where id < 300;
update widestays set flag = 'none' where id - (id / 10) * 10 = 9;
insert into known select a.d * 100 + b.d * 10 + c.d, 'Guest ' || (a.d * 100 + b.d * 10 + c.d), c.d - (c.d / 4) * 4 from digits a, digits b, digits c where a.d < 4;
select 'most' as kept, W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.FLAG <> 'none' and (NAME like '%33%' or W.ID = 7) union all select 'none', W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.PAID > W.TOTAL + 1000 union all select 'third', W.ID, W.ROOM, NAME from WIDESTAYS W join KNOWN on KNOWN.CODE = W.GUEST where W.TOTAL < 60 and (NAME like '%33%' or W.ID = 8) order by 1, 2;
