


create table guests (id integer, name varchar(20));
create table reservations (id integer, guest_id integer, room integer);
create table invoice_lines (reservation_id integer, amount integer);
create index reservations_guest on reservations (guest_id);
insert into guests values (1, 'Okafor');
insert into guests values (2, 'Lindqvist');
insert into guests values (3, 'Moreau');
insert into reservations values (10, 1, 101);
insert into reservations values (11, 1, 204);
insert into reservations values (12, 3, 305);
insert into reservations values (13, null, 999);
insert into invoice_lines values (10, 80);
insert into invoice_lines values (10, 25);
insert into invoice_lines values (12, 120);
insert into invoice_lines values (null, 7);
select g.name, r.room, sum(l.amount) as total
from guests g
  left join reservations r on r.guest_id = g.id
  left join invoice_lines l on l.reservation_id = r.id
group by g.name, r.room
order by g.name, r.room;
