-- Var bytes values of a memory table's index cut to 20 bytes: values that agree over the cut
-- length are ordered by the records' whole values, a value before the longer values it begins.
create table memory m (id integer, w varbytes(40));
create index mw on memory m (w);
insert into memory m values (1, MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQg'));
insert into memory m values (2, MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQQ'));
insert into memory m values (3, MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQ='));
insert into memory m values (4, MimeToBin('/////////////////////////////////////////////////////w=='));
insert into memory m values (5, MimeToBin('AA=='));
insert into memory m values (6, MimeToBin('AQIDBAUGBwgJCgsMDQ4PEBESExQg'));
delete from memory m where id = 6;
select id from memory m order by w desc
