-- A project admin adding someone at the moment the owner made that person
-- an admin (or added them as one) took the admin permission away again: the
-- addition checked the person's permission on the state before the owner's
-- change ("editor", or no membership yet), and its write, made to wait by
-- that change, then overwrote the row the owner had just made "admin".
-- Only the owner changes an admin's membership; the admin's call answered
-- success and the person was left with what the admin had asked for.
--
-- add_project_member now locks the person's membership before it reads
-- their permission, and its update of a row written meanwhile (an insert
-- that comes first) keeps an admin's row unless the caller is the owner:
-- such an addition is refused ("insufficient permission") and the row
-- stays as the owner left it. Otherwise as in 0110.

create or replace function public.add_project_member(
  p_project_id uuid, p_user_id uuid, p_display_name text default null,
  p_role_label text default 'other', p_permission text default 'viewer')
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_level integer;
  v_owner uuid;
  v_current text;
  v_id uuid;
begin
  perform app_private.check_permission_text(p_permission);
  v_level := app_private.require_member_manager(p_project_id, p_permission);
  if p_user_id is null or not exists (select 1 from auth.users u where u.id = p_user_id) then
    raise exception 'user not found' using errcode = 'P0001';
  end if;
  select p.owner_id into v_owner from public.projects p where p.id = p_project_id;
  if p_user_id = v_owner then
    raise exception 'cannot change the project owner' using errcode = 'P0001';
  end if;
  select m.permission into v_current from public.memberships m
   where m.project_id = p_project_id and m.user_id = p_user_id
     for update;
  if v_current = 'admin' and v_level < 4 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner changes an admin.';
  end if;

  insert into public.memberships as m (project_id, user_id, display_name, role_label, permission)
  values (p_project_id, p_user_id,
          coalesce(nullif(btrim(p_display_name), ''), app_private.profile_name(p_user_id)),
          app_private.role_label(p_role_label), p_permission)
  on conflict (project_id, user_id) do update
     set display_name = coalesce(excluded.display_name, m.display_name),
         role_label = excluded.role_label,
         permission = excluded.permission
   where m.permission is distinct from 'admin' or v_level >= 4
  returning m.id into v_id;
  if v_id is null then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner changes an admin.';
  end if;
  return v_id;
end;
$$;
select app_private.signed_in_only('public.add_project_member(uuid, uuid, text, text, text)');
