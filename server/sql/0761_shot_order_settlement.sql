-- settle_shot_order: every shot of a project gets a place of its own.
--
-- A reorder pushes only the shots whose place changed, and each field is
-- merged on its own against what the device last received. Two members who
-- reorder at the same time (or insert at the same place) therefore leave
-- shots that share an order: the shot one member left alone keeps the
-- other's order, next to the shot the first one put there. A client calls
-- this procedure once it has delivered all its order changes of a project
-- (a large reorder arrives in several batch calls, between which shared
-- orders are expected; the client calls it after the last one).
--
-- When two or more shots of the project share an order, the project's shots
-- are placed 1..n in the order (order, updated_at, id): of two shots on one
-- place the one written earlier stays first. Only shots whose order changes
-- are written. A shot's number follows its new place when it was the
-- automatic one of its old place (the place written with at least two
-- digits, "01", "02", ..., "100", as clients number shots); a number written
-- by hand stays. Without shared orders nothing is written (gaps stay).
--
-- The settlement is no member's edit: it keeps each shot's updated_at, so
-- that an order change that a device made before it and sends afterwards
-- (the next piece of another member's large reorder, an offline reorder) is
-- written over it rather than refused as older; that device settles again
-- after its own last piece. The changed rows reach every member through the
-- change feed as any write does.
--
-- Needs the editing rights (a viewer or a status member cannot reorder).
-- Answer: the number of shots moved.

create function app_private.auto_shot_number(p_order integer) returns text
language sql immutable set search_path = '' as $$
  select case when p_order between 0 and 9 then '0' || p_order::text else p_order::text end
$$;

-- updated_at of shots as before (app_private.touch_updated_at), except for
-- the rows a settlement of the order moves.
create function app_private.touch_shot_updated_at() returns trigger
language plpgsql as $$
begin
  if current_setting('korvana.settling_shot_order', true) = 'on' then
    new.updated_at := old.updated_at;
  else
    new.updated_at := now();
  end if;
  return new;
end;
$$;

drop trigger shots_touch on public.shots;
create trigger shots_touch before update on public.shots
  for each row execute function app_private.touch_shot_updated_at();

create function public.settle_shot_order(p_project_id uuid)
returns integer
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_moved integer := 0;
begin
  perform app_private.require_shot_rights(p_project_id, 2, 'ordering shots');
  -- One settlement of a project at a time; each sees the writes committed
  -- before it.
  perform pg_advisory_xact_lock(hashtextextended('settle-shot-order:' || p_project_id::text, 0));
  if not exists (select 1 from public.shots s where s.project_id = p_project_id
                  group by s."order" having count(*) > 1) then
    return 0;
  end if;
  perform set_config('korvana.settling_shot_order', 'on', true);
  with placed as (
    select s.id, s."order" as was,
           (row_number() over (order by s."order", s.updated_at, s.id))::integer as place
      from public.shots s
     where s.project_id = p_project_id)
  update public.shots s
     set "order" = p.place,
         shot_number = case when s.shot_number = app_private.auto_shot_number(p.was)
                            then app_private.auto_shot_number(p.place) else s.shot_number end
    from placed p
   where s.id = p.id and p.place <> p.was;
  get diagnostics v_moved = row_count;
  perform set_config('korvana.settling_shot_order', '', true);
  return v_moved;
end;
$$;

revoke execute on function app_private.auto_shot_number(integer) from public;
revoke execute on function app_private.touch_shot_updated_at() from public;
revoke execute on function public.settle_shot_order(uuid) from public, anon;
grant execute on function public.settle_shot_order(uuid) to authenticated, service_role;
