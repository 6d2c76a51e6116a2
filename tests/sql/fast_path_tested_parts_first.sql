-- Guests of one country out of many, read in the order of their code: the range of the country's
-- index is read in the code's order, each record tested on the parts its tests read before it
-- is read whole, wide notes and null names among them.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (code varchar(10), surname widestring(30), country varchar(20), note widestring(400), primary key (code));
create index guests_country on guests (country);
insert into guests select 'G' || (a.d * 100 + b.d * 10 + c.d), case when c.d = 3 then null else 'Smith ' || c.d end, case when b.d = 4 and c.d < 5 then 'CY' else 'GR' end, 'note ' || (c.d * 100 + b.d * 10 + a.d) from digits a, digits b, digits c;
select code, surname, note from guests where country = 'CY' and (surname like '%1' or surname is null) order by code desc
