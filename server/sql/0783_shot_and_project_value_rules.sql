-- The backend took values the clients never make and read only by
-- guessing: a shot with more than 9 reference images (the most a shot
-- holds: the clients stop adding at 9, and a restore of older images stops
-- there too), a shot status other than "pending", "shot", "reshoot" and
-- "cancelled" written straight into the table (the procedures refused it
-- already; clients read such a shot as pending), and a project orientation
-- other than the eight frame formats (clients read it as 16:9).
--
-- These now are refused, by the checks on the tables themselves, so that
-- every way of writing meets them (the procedures write through them too):
--
--   "invalid shot: at most 9 reference images"   22023
--   "invalid shot status: <value>"               22023
--   "invalid project orientation: <value>"       22023
--
-- Only a written change is checked: a row that already held such a value
-- (stored before these rules) can still be edited in its other fields, and
-- a shot with more than 9 images may lose some or be reordered, never gain
-- one; a deleted shot brought back from the activity feed (restore_shot)
-- comes back as it was. An insert of a row that exists already (upsert_project's insert that
-- does nothing then, an upsert through the REST interface) is left to the
-- check of the update that follows, if any. The service key keeps full
-- rights, as before.

create or replace function app_private.shots_check_values() returns trigger
language plpgsql as $$
declare
  v_insert boolean := tg_op = 'INSERT' and not exists (select 1 from public.shots s where s.id = new.id)
                       and coalesce(current_setting('korvana.restored_from_event', true), '') = '';
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if v_insert or (tg_op = 'UPDATE' and new.status is distinct from old.status) then
    if new.status is null or new.status not in ('pending', 'shot', 'reshoot', 'cancelled') then
      raise exception 'invalid shot status: %', coalesce(new.status, 'null') using errcode = '22023';
    end if;
  end if;
  if tg_op = 'UPDATE'
     and new.custom_fields is not distinct from old.custom_fields
     and new.tags is not distinct from old.tags
     and new.ref_image_paths is not distinct from old.ref_image_paths
     and new.duration_sec is not distinct from old.duration_sec then
    return new;
  end if;
  perform app_private.check_shot_values(new.custom_fields, new.tags, new.ref_image_paths, new.duration_sec);
  if coalesce(cardinality(new.ref_image_paths), 0) > 9
     and (v_insert
          or (tg_op = 'UPDATE' and cardinality(new.ref_image_paths) > coalesce(cardinality(old.ref_image_paths), 0))) then
    raise exception 'invalid shot: at most 9 reference images' using errcode = '22023';
  end if;
  return new;
end;
$$;

create or replace function app_private.projects_check_values() returns trigger
language plpgsql as $$
declare
  v_insert boolean := tg_op = 'INSERT' and not exists (select 1 from public.projects p where p.id = new.id);
begin
  if current_user = 'service_role' then
    return new;
  end if;
  if (tg_op = 'INSERT' or new.type is distinct from old.type)
     and (new.type is null or new.type not in ('ad', 'shortVideo', 'mv', 'documentary', 'film')) then
    raise exception 'invalid project type: %', coalesce(new.type, 'null') using errcode = '22023';
  end if;
  if (tg_op = 'INSERT' or new.orientation is distinct from old.orientation)
     and nullif(btrim(coalesce(new.orientation, '')), '') is null then
    raise exception 'project orientation is required' using errcode = '22023';
  end if;
  if (v_insert or (tg_op = 'UPDATE' and new.orientation is distinct from old.orientation))
     and new.orientation not in ('landscape', 'portrait', 'square', 'portraitFourFive', 'portraitThreeFour',
                                 'landscapeFourThree', 'academy', 'cinema') then
    raise exception 'invalid project orientation: %', new.orientation using errcode = '22023';
  end if;
  if tg_op = 'INSERT' or new.visibility is distinct from old.visibility then
    new.visibility := lower(btrim(coalesce(new.visibility, '')));
    if new.visibility not in ('team', 'private') then
      raise exception 'invalid visibility: %', new.visibility using errcode = '22023',
        hint = 'Use team or private.';
    end if;
    if tg_op = 'UPDATE' and new.visibility is distinct from old.visibility
       and app_private.is_api_caller() and app_private.project_level(old.id) < 3 then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner and project admins change its visibility.';
    end if;
  end if;
  return new;
end;
$$;
