-- The card data of guests who left cleared twice: the second time every row the walk keeps
-- holds null already and is passed over unread; a guest whose expiry alone is left, or who
-- came back meanwhile, is changed again. The rows are long, so they take many pages.
create table digits (d integer);
insert into digits values (0), (1), (2), (3), (4), (5), (6), (7), (8), (9);
create table guests (id integer, code varchar(10), card varchar(20), expiry varchar(8), note varchar(250), primary key (id));
insert into guests select a.d * 10 + b.d, 'G' || cast(a.d * 10 + b.d as varchar(10)), 'card', '12/29', 'a long note to fill the page of the guest ' || cast(b.d as varchar(2)) from digits a, digits b;
update guests set card = null where id in (3, 4, 40, 41);
update guests set expiry = null where id in (4, 41, 42);
create table stays (id integer, code varchar(10), out varchar(5), primary key (id));
insert into stays select id, code, 'True' from guests where id < 60;
update stays set out = 'False' where id in (0, 9, 18, 27, 36, 45, 54);
update guests set card = null, expiry = null where exists (select code from stays where stays.code = guests.code and stays.out = 'True');
update guests set expiry = '01/30' where id in (5, 7);
update guests set card = null, expiry = null where exists (select code from stays where stays.code = guests.code and stays.out = 'True');
select id, card, expiry from guests where card is not null or expiry is not null order by id
