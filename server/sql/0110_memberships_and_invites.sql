-- Project members and project invite links.
--
-- Who manages members: the project owner manages everyone but themselves
-- and may give any permission; a project admin (a member with "admin", or an
-- owner or admin of the project's team) manages members who are not admins
-- and gives at most "editor". The owner's own membership is never changed
-- here. The same rules guard direct writes to the table "memberships" (the
-- client's fallback when a procedure is missing), so both paths agree.
--
-- Phrases: "project not found", "insufficient permission" (42501),
-- "membership not found", "user not found", "invalid permission",
-- "cannot change the project owner", "cannot remove the project owner",
-- "invite not found", "invite has been revoked", "invite has expired".

-- Direct writes: project admins (level 3) and the owner (level 4) manage
-- members; only the owner writes the permission "admin" or touches a row
-- that has it (the owner's own membership among them). Leaving, i.e.
-- deleting one's own row, is always allowed.
drop policy if exists memberships_insert on public.memberships;
drop policy if exists memberships_update on public.memberships;
drop policy if exists memberships_delete on public.memberships;
create policy memberships_insert on public.memberships for insert to authenticated
  with check (app_private.project_level(project_id) >= 3
              and (permission is distinct from 'admin' or app_private.project_level(project_id) >= 4));
create policy memberships_update on public.memberships for update to authenticated
  using (app_private.project_level(project_id) >= 3)
  with check (app_private.project_level(project_id) >= 3
              and (permission is distinct from 'admin' or app_private.project_level(project_id) >= 4));
create policy memberships_delete on public.memberships for delete to authenticated
  using (user_id = auth.uid() or app_private.project_level(project_id) >= 3);

-- The row before a change: an admin's membership is the owner's to change.
-- Procedures (running as their owner) decide for themselves.
create or replace function app_private.guard_admin_membership() returns trigger
language plpgsql as $$
begin
  if current_user not in ('anon', 'authenticated') then
    return coalesce(new, old);
  end if;
  if old.permission = 'admin'
     and not (tg_op = 'DELETE' and old.user_id = auth.uid())
     and app_private.project_level(old.project_id) < 4 then
    raise exception 'permission denied: only the project owner changes the membership of an admin'
      using errcode = '42501';
  end if;
  return coalesce(new, old);
end;
$$;
create trigger memberships_admin_guard before update or delete on public.memberships
  for each row execute function app_private.guard_admin_membership();

-- The caller's level in a project they manage, refusing otherwise; also
-- refuses a non-owner who would hand out "admin".
create or replace function app_private.require_member_manager(p_project_id uuid, p_grant text) returns integer
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer := app_private.require_project_manager(p_project_id);
begin
  if p_grant = 'admin' and v_level < 4 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner gives the admin permission.';
  end if;
  return v_level;
end;
$$;
grant execute on function app_private.require_member_manager(uuid, text) to anon, authenticated, service_role;

-- ---------------------------------------------------------------------------
-- add_project_member: adds a registered user (or updates the row of one who
-- already is a member). Answers the membership id.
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
   where m.project_id = p_project_id and m.user_id = p_user_id;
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
  returning m.id into v_id;
  return v_id;
end;
$$;
select app_private.signed_in_only('public.add_project_member(uuid, uuid, text, text, text)');

-- update_project_member: changes a member's crew role label and permission.
create or replace function public.update_project_member(
  p_membership_id uuid, p_role_label text, p_permission text)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_user uuid;
  v_current text;
  v_level integer;
begin
  perform app_private.require_uid();
  perform app_private.check_permission_text(p_permission);
  select m.project_id, m.user_id, m.permission into v_project, v_user, v_current
    from public.memberships m where m.id = p_membership_id for update;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'membership not found' using errcode = 'P0001';
  end if;
  v_level := app_private.require_member_manager(v_project, p_permission);
  if v_user = (select p.owner_id from public.projects p where p.id = v_project) then
    raise exception 'cannot change the project owner' using errcode = 'P0001';
  end if;
  if v_current = 'admin' and v_level < 4 then
    raise exception 'insufficient permission' using errcode = '42501',
      detail = 'Only the project owner changes an admin.';
  end if;
  update public.memberships
     set role_label = app_private.role_label(p_role_label), permission = p_permission
   where id = p_membership_id;
end;
$$;
select app_private.signed_in_only('public.update_project_member(uuid, text, text)');

-- remove_project_member: takes a member out of the project. Members may
-- remove themselves; the owner's membership stays. An id that is already
-- gone is not an error.
create or replace function public.remove_project_member(p_membership_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_project uuid;
  v_user uuid;
  v_current text;
  v_level integer;
begin
  select m.project_id, m.user_id, m.permission into v_project, v_user, v_current
    from public.memberships m where m.id = p_membership_id for update;
  if not found then
    return;
  end if;
  if v_user = (select p.owner_id from public.projects p where p.id = v_project) then
    raise exception 'cannot remove the project owner' using errcode = 'P0001';
  end if;
  if v_user <> v_uid then
    v_level := app_private.project_level(v_project);
    if v_level < 3 or (v_current = 'admin' and v_level < 4) then
      raise exception 'insufficient permission' using errcode = '42501',
        detail = 'Only the project owner and project admins remove members; only the owner removes an admin.';
    end if;
  end if;
  delete from public.memberships where id = p_membership_id;
end;
$$;
select app_private.signed_in_only('public.remove_project_member(uuid)');

-- ---------------------------------------------------------------------------
-- Project invite links: /invite/<token>. Tokens are 128 random bits; a link
-- works until it expires or is revoked and may be used by several people.

-- create_project_invite: answers one row with the new link.
create or replace function public.create_project_invite(
  p_project_id uuid, p_permission text default 'viewer', p_role_label text default 'other',
  p_expires_at timestamptz default null)
returns table (token text, permission text, role_label text, expires_at timestamptz)
language plpgsql volatile security definer set search_path = '' as $$
#variable_conflict use_column
declare
  v_id uuid;
begin
  perform app_private.check_permission_text(p_permission);
  perform app_private.require_member_manager(p_project_id, p_permission);
  if p_expires_at is not null and p_expires_at <= now() then
    raise exception 'invite expiry must lie in the future' using errcode = '22023';
  end if;
  insert into public.project_invites (project_id, token, permission, role_label, expires_at, created_by)
  values (p_project_id, app_private.new_link_token(), p_permission, app_private.role_label(p_role_label),
          p_expires_at, auth.uid())
  returning id into v_id;
  return query select i.token, i.permission, i.role_label, i.expires_at
                 from public.project_invites i where i.id = v_id;
end;
$$;
select app_private.signed_in_only('public.create_project_invite(uuid, text, text, timestamptz)');

-- accept_project_invite: joins the caller to the invite's project and
-- answers the project id. Accepting again is harmless: an existing member
-- keeps their row and is only raised to the invite's permission when that
-- is higher; the owner stays the owner.
create or replace function public.accept_project_invite(p_token text)
returns uuid
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_uid uuid := app_private.require_uid();
  v_invite public.project_invites;
  v_owner uuid;
  v_current text;
begin
  select * into v_invite from public.project_invites i
   where i.token = btrim(coalesce(p_token, ''), E' \t\r\n');
  if not found then
    raise exception 'invite not found' using errcode = 'P0001',
      hint = 'Ask for a new invite link.';
  end if;
  if v_invite.revoked_at is not null then
    raise exception 'invite has been revoked' using errcode = 'P0001';
  end if;
  if v_invite.expires_at is not null and v_invite.expires_at <= now() then
    raise exception 'invite has expired' using errcode = 'P0001';
  end if;

  select p.owner_id into v_owner from public.projects p where p.id = v_invite.project_id;
  if v_owner = v_uid then
    return v_invite.project_id;
  end if;
  select m.permission into v_current from public.memberships m
   where m.project_id = v_invite.project_id and m.user_id = v_uid for update;
  if not found then
    insert into public.memberships (project_id, user_id, display_name, role_label, permission)
    values (v_invite.project_id, v_uid, app_private.profile_name(v_uid),
            app_private.role_label(v_invite.role_label), v_invite.permission)
    on conflict (project_id, user_id) do nothing;
  elsif app_private.permission_rank(v_invite.permission) > coalesce(app_private.permission_rank(v_current), -1) then
    update public.memberships set permission = v_invite.permission
     where project_id = v_invite.project_id and user_id = v_uid;
  end if;
  return v_invite.project_id;
end;
$$;
select app_private.signed_in_only('public.accept_project_invite(text)');

-- list_project_invites: the 20 most recent links of a project, newest
-- first, for its owner and admins. Links that hand out "admin" are listed
-- for the owner only (an admin cannot make admins).
create or replace function public.list_project_invites(p_project_id uuid)
returns table (id uuid, project_id uuid, token text, permission text, role_label text,
               expires_at timestamptz, revoked_at timestamptz, created_by uuid, created_at timestamptz)
language plpgsql stable security definer set search_path = '' as $$
declare
  v_level integer := app_private.require_project_manager(p_project_id);
begin
  return query
    select i.id, i.project_id, i.token, i.permission, i.role_label, i.expires_at, i.revoked_at,
           i.created_by, i.created_at
      from public.project_invites i
     where i.project_id = p_project_id and (v_level >= 4 or i.permission <> 'admin')
     order by i.created_at desc, i.id
     limit 20;
end;
$$;
select app_private.signed_in_only('public.list_project_invites(uuid)');

-- revoke_project_invite: ends a link. Revoking twice keeps the first time.
create or replace function public.revoke_project_invite(p_invite_id uuid)
returns void
language plpgsql volatile security definer set search_path = '' as $$
declare
  v_project uuid;
  v_permission text;
  v_level integer;
begin
  perform app_private.require_uid();
  select i.project_id, i.permission into v_project, v_permission
    from public.project_invites i where i.id = p_invite_id for update;
  if not found or app_private.project_level(v_project) < 0 then
    raise exception 'invite not found' using errcode = 'P0001';
  end if;
  v_level := app_private.require_member_manager(v_project, v_permission);
  update public.project_invites set revoked_at = coalesce(revoked_at, now()) where id = p_invite_id;
end;
$$;
select app_private.signed_in_only('public.revoke_project_invite(uuid)');
