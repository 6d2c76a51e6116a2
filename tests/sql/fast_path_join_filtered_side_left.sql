-- The join of fast_path_join_filtered_side_in_stored_order, with the wide table the smaller
-- side, which a merge reads left: read as stored, each row kept seeks its partner on the right.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table widestays (id integer, guest integer, room integer, total float, paid float, flag varchar(5), note varchar(4000));
create index byguest on widestays (guest);
create table known (code integer, name varchar(20), grade integer);
create unique index byknowncode on known (code);
insert into widestays select a.d * 100 + b.d * 10 + c.d, 1200 - (a.d * 100 + b.d * 10 + c.d) - ((1200 - (a.d * 100 + b.d * 10 + c.d)) / 397) * 397, c.d - (c.d / 7) * 7, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 19) * 19) * 10, (b.d * 10 + c.d - ((b.d * 10 + c.d) / 23) * 23) * 10, 'no', 'stay' from digits a, digits b, digits c;
insert into widestays select id + 1000, guest, room, total, paid, 'yes', 'stay again' from widestays where id < 200;
insert into widestays select id + 2000, null, room, total, paid, 'none', 'no guest' from widestays where id < 60;
insert into known select a.d * 1000 + b.d * 100 + c.d * 10 + e.d, 'Guest ' || (a.d * 1000 + b.d * 100 + c.d * 10 + e.d), e.d - (e.d / 4) * 4 from digits a, digits b, digits c, digits e where a.d < 4 and (b.d < 4 or a.d > 0);
select K.CODE, K.GRADE, W.ID from KNOWN K inner join WIDESTAYS W on W.GUEST = K.CODE where W.FLAG <> 'none' and (K.GRADE = 1 or W.ROOM = 2) order by W.ID;
